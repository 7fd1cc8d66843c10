// The test program with the renderer, on the X display the tests run under: a graphics
// task of a microcode the renderer does not know is reported once, its list is skipped,
// and the game still hears that the task is done.
#include "test_game.h"

#include <gtest/gtest.h>

#include <chrono>
#include <filesystem>
#include <fstream>
#include <sstream>
#include <string>
#include <thread>

#include <fcntl.h>
#include <sys/wait.h>
#include <unistd.h>

namespace {

namespace fs = std::filesystem;

std::string read_text(const fs::path& path) {
    std::ifstream f(path, std::ios::binary);
    std::stringstream s;
    s << f.rdbuf();
    return s.str();
}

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

    const pid_t pid = ::fork();
    if (pid == 0) {
        if (::chdir(dir.c_str()) != 0) {
            ::_exit(120);
        }
        const int out = ::open("console.txt", O_WRONLY | O_CREAT | O_TRUNC, 0644);
        ::dup2(out, 1);
        ::dup2(out, 2);
        ::setenv("SDL_VIDEODRIVER", "x11", 1);
        ::setenv("SDL_AUDIODRIVER", "dummy", 1);
        ::setenv("XDG_DATA_HOME", (dir / "data").c_str(), 1);
        std::string program = TAMSEL_TEST_GAME_PATH;
        std::string kova = "--test-kova";
        std::string game = "--game";
        std::string id = shell_test::kTestGameId;
        char* argv[] = {program.data(), kova.data(), game.data(), id.data(), nullptr};
        ::execv(program.c_str(), argv);
        ::_exit(121);
    }
    int status = 0;
    bool exited = false;
    const auto end = std::chrono::steady_clock::now() + std::chrono::seconds(40);
    while (std::chrono::steady_clock::now() < end) {
        if (::waitpid(pid, &status, WNOHANG) == pid) {
            exited = true;
            break;
        }
        std::this_thread::sleep_for(std::chrono::milliseconds(10));
    }
    if (!exited) {
        ::kill(pid, SIGKILL);
        ::waitpid(pid, &status, 0);
    }
    const std::string log = read_text(dir / "tamsel-log.txt");
    EXPECT_TRUE(exited) << log;
    EXPECT_TRUE(WIFEXITED(status) && WEXITSTATUS(status) == 0) << log;
    EXPECT_EQ(count_of(log, "Unable to find a matching GBI in the current database."), 1u) << log;
    EXPECT_NE(log.find("graphics task done: 5D DD"), std::string::npos) << log;
    EXPECT_NE(log.find("Device Name: "), std::string::npos) << log;
    fs::remove_all(dir);
}

} // namespace
