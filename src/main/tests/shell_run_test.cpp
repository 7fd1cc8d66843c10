// Runs the shell as a player starts it, in child processes (the runtime starts once per
// process), each with a time-out so that a hang fails the test instead of stalling it.
#include "child_process.h"
#include "test_game.h"

#include <gtest/gtest.h>
#include <nlohmann/json.hpp>

#include <chrono>
#include <csignal>
#include <filesystem>
#include <fstream>
#include <string>
#include <vector>

#include <unistd.h>

namespace {

namespace fs = std::filesystem;

using shell_test::ChildResult;
using shell_test::read_text;

// Each test gets a folder of its own under the system temp directory, recreated in SetUp and
// deleted in TearDown, so runs never see one another's logs, saves or mod lists.
class ShellRunTest : public ::testing::Test {
protected:
    void SetUp() override {
        // The process id and the test name make the folder unique, e.g. pid 4120 and test
        // "AQuitWhileModsFailToLoadDoesNotHang" give
        // "tamsel_shell_4120_AQuitWhileModsFailToLoadDoesNotHang".
        dir = fs::temp_directory_path() / ("tamsel_shell_" + std::to_string(::getpid()) + "_" +
                                           ::testing::UnitTest::GetInstance()->current_test_info()->name());
        fresh_folder();
    }
    void TearDown() override { fs::remove_all(dir); }

    // A data folder in the working folder ("portable.txt") holding the stored test ROM.
    void fresh_folder() {
        // Removing first clears what an earlier loop iteration left, such as mods.json or the log;
        // on a missing folder remove_all simply removes nothing.
        fs::remove_all(dir);
        fs::create_directories(dir);
        // An empty marker file is enough; the data-folder failure case deletes it again.
        std::ofstream(dir / "portable.txt") << "";
        // The ROM object is kept in a named local so the vector reference taken from it stays
        // valid during the write.
        const test_support::SyntheticRom rom = shell_test::test_game_rom();
        const std::vector<uint8_t>& image = rom.image();
        // Binary mode keeps the ROM bytes unchanged on write.
        std::ofstream(dir / "testgame.z64", std::ios::binary)
            .write(reinterpret_cast<const char*>(image.data()), static_cast<std::streamsize>(image.size()));
    }

    // Read afresh on every call, so polling code sees the log as the program grows it.
    std::string log() const { return read_text(dir / "tamsel-log.txt"); }

    // Starts the test program in `dir`; its terminal output goes to "console.txt". When
    // `signal_when` is given, `signal` is sent once the log holds that text.
    ChildResult run(const std::vector<std::string>& args, std::chrono::seconds limit,
                    const std::string& signal_when = "", int signal = SIGTERM) {
        // The dummy SDL drivers let the program run with no display or sound device.
        const pid_t pid = shell_test::start_program(dir, TAMSEL_TEST_GAME_PATH, args,
                                                    {{"SDL_VIDEODRIVER", "dummy"}, {"SDL_AUDIODRIVER", "dummy"}});
        // An empty trigger text means no signal is wanted, so the flag starts set and the callback
        // never reads the log.
        bool signalled = signal_when.empty();
        // Each time wait_for calls back, the log is searched for the trigger text; the flag makes
        // sure the signal is sent at most once.
        return shell_test::wait_for(pid, std::chrono::steady_clock::now() + limit, [&] {
            if (!signalled && log().find(signal_when) != std::string::npos) {
                ::kill(pid, signal);
                signalled = true;
            }
        });
    }

    fs::path dir;
};

// Twenty fresh runs in a row catch an exit that hangs or fails only now and then.
TEST_F(ShellRunTest, RunsTheGameFromTheCommandLineAndQuitsCleanlyEveryTime) {
    for (int i = 0; i < 20; i++) {
        fresh_folder();
        // A stale line is planted first; the check below that it is gone shows a run starts a new
        // log instead of appending.
        std::ofstream(dir / "tamsel-log.txt") << "a line of an earlier run\n";
        const ChildResult r = run({"--game", "testgame"}, std::chrono::seconds(60));
        const std::string text = log();
        // ASSERT stops the loop at the first bad run, and the run number in the message tells
        // which one.
        ASSERT_FALSE(r.timed_out) << "run " << i << "\n" << text;
        ASSERT_EQ(r.exit_status, 0) << "run " << i << "\n" << text;
        EXPECT_NE(text.find("SDL Video Driver: dummy"), std::string::npos) << text;
        EXPECT_NE(text.find("message exchanged: 43, boot word 0BADF00D"), std::string::npos) << text;
        EXPECT_EQ(text.find("earlier run"), std::string::npos);
        // The saves folder is only there if the save writer started.
        EXPECT_TRUE(fs::exists(dir / "saves")) << "the save writer did not start";
    }
}

TEST_F(ShellRunTest, TheProgramScansTheModsFolderAndStartsWithTheEnabledMods) {
    fs::create_directories(dir / "mods" / "hd");
    std::ofstream(dir / "mods" / "hd" / "mod.json")
        << R"({"game_id": "testgame", "id": "hd", "display_name": "HD", "version": "1.0.0", "authors": ["Me"],)"
        << R"( "minimum_vantor_version": "0.0.0", "enabled_by_default": true})";
    // A plain file among the mods must be skipped, not opened as a mod.
    std::ofstream(dir / "mods" / "notes.txt") << "not a mod";
    // Texture-pack archives are mods too: this one is damaged.
    std::ofstream(dir / "mods" / "broken.kvz") << "not a zip archive";
    const ChildResult r = run({"--game", "testgame"}, std::chrono::seconds(60));
    const std::string text = log();
    ASSERT_FALSE(r.timed_out) << text;
    EXPECT_EQ(r.exit_status, 0) << text;
    // The three entries must appear as one block in exactly this order, so a change in scan order
    // or in the skip message fails here.
    EXPECT_NE(text.find("Opening mod broken\nOpening mod hd\nSkipping non-mod notes.txt\n"), std::string::npos) << text;
    // The error names the archive's full path, so the expected text is built from this test's
    // folder.
    EXPECT_NE(
        text.find("Error opening mod " + (dir / "mods" / "broken.kvz").string() + ": Mod is an invalid zip file ()\n"),
        std::string::npos)
        << text;
    EXPECT_NE(text.find("Loading mod hd\n"), std::string::npos) << text;
    EXPECT_NE(text.find("message exchanged: 43"), std::string::npos) << text;
    EXPECT_TRUE(fs::is_directory(dir / "mod_config"));
    // The game start queued a write of the mod list (its latest game mode); the game quits at
    // once, and the list is written by the program's exit at the latest.
    ASSERT_TRUE(fs::exists(dir / "mods.json")) << text;
    // parse throws on a malformed file, which fails the test.
    const nlohmann::json list = nlohmann::json::parse(read_text(dir / "mods.json"));
    // Only "hd" is expected, enabled through its enabled_by_default flag.
    EXPECT_EQ(list["enabled_mods"], nlohmann::json::array({"hd"})) << list.dump();
}

TEST_F(ShellRunTest, AQuitWhileModsFailToLoadDoesNotHang) {
    const ChildResult r = run({"--game", "testgame", "--test-fail-mods"}, std::chrono::seconds(30));
    ASSERT_FALSE(r.timed_out) << log();
    EXPECT_EQ(r.exit_status, 0) << log();
    EXPECT_NE(log().find("Error loading mods:\n\nBroken Mod: Failed to load (test)"), std::string::npos) << log();
    // No message exchange shows the game never started after the mods failed.
    EXPECT_EQ(log().find("message exchanged"), std::string::npos);
}

TEST_F(ShellRunTest, WithoutAGameItWaitsUntilTheWindowIsClosed) {
    // Without a game the program keeps waiting, so the default SIGTERM is sent once the video
    // driver line is logged; status 0 shows that ending is handled normally.
    const ChildResult r = run({}, std::chrono::seconds(30), "SDL Video Driver");
    ASSERT_FALSE(r.timed_out) << log();
    EXPECT_EQ(r.exit_status, 0) << log();
    EXPECT_EQ(log().find("message exchanged"), std::string::npos);
}

TEST_F(ShellRunTest, TermAndIntEndARunningGameWithStatusZero) {
    for (int signal : {SIGTERM, SIGINT}) {
        SCOPED_TRACE(signal);
        fresh_folder();
        // --test-keep-running keeps the game alive, so the signal arrives while the game runs.
        const ChildResult r = run({"--game", "testgame", "--test-keep-running"}, std::chrono::seconds(30),
                                  "message exchanged", signal);
        ASSERT_FALSE(r.timed_out) << log();
        // Signal 0 means the program exited by itself rather than being killed by the signal.
        EXPECT_EQ(r.signal, 0) << log();
        EXPECT_EQ(r.exit_status, 0) << log();
    }
}

// The database is found in the assets folder; a missing or unreadable one is one line that
// names the file or SDL's reason, never the invalid stream of an unopened file.
TEST_F(ShellRunTest, TheBuildsMappingDatabaseLoadsAndAMissingOrUnreadableOneIsReported) {
    enum class File { Shipped, Empty, Missing };
    struct Case {
        const char* name;
        File file;
        // A null pointer marks a case where any mappings report is an error.
        const char* reported; // nullptr: no report
    };
    const fs::path database = dir / "assets" / "vantorcontrollerdb.txt";
    const std::string missing_report = "Failed to load controller mappings: Couldn't open " + database.string() + "\n";
    for (const Case& c : {Case{"the build's file", File::Shipped, nullptr},
                          Case{"an empty file", File::Empty, "Failed to load controller mappings: "},
                          Case{"no file", File::Missing, missing_report.c_str()}}) {
        SCOPED_TRACE(c.name);
        fresh_folder();
        fs::create_directories(dir / "assets");
        if (c.file == File::Shipped) {
            fs::copy_file(TAMSEL_CONTROLLER_DATABASE, database);
        } else if (c.file == File::Empty) {
            // For an empty file only the prefix is matched, since the rest of the line is SDL's
            // own reason.
            std::ofstream(database) << "";
        }
        const ChildResult r = run({}, std::chrono::seconds(30), "SDL Video Driver");
        ASSERT_FALSE(r.timed_out) << log();
        EXPECT_EQ(r.exit_status, 0) << log();
        if (c.reported == nullptr) {
            EXPECT_EQ(log().find("Failed to load controller mappings"), std::string::npos) << log();
        } else {
            EXPECT_NE(log().find(c.reported), std::string::npos) << log();
        }
        // This text must never appear, in any of the three cases.
        EXPECT_EQ(log().find("Invalid RWops"), std::string::npos) << log();
    }
}

TEST_F(ShellRunTest, ShowConsoleKeepsOutputOnTheTerminal) {
    // The flag is given twice, before and after --game, and the run must still succeed.
    const ChildResult r = run({"--show-console", "--game", "testgame", "--show-console"}, std::chrono::seconds(60));
    ASSERT_FALSE(r.timed_out);
    EXPECT_EQ(r.exit_status, 0);
    // With the console shown no log file is written; the output is found in console.txt instead.
    EXPECT_FALSE(fs::exists(dir / "tamsel-log.txt"));
    EXPECT_NE(read_text(dir / "console.txt").find("message exchanged: 43"), std::string::npos);
}

TEST_F(ShellRunTest, AnErrorNobodyCatchesIsLoggedBeforeTheProgramAborts) {
    const ChildResult r = run({"--game", "testgame", "--test-throw"}, std::chrono::seconds(30));
    ASSERT_FALSE(r.timed_out) << log();
    // The run must end by SIGABRT, yet the log line has to be written before that.
    EXPECT_EQ(r.signal, SIGABRT) << log();
    EXPECT_NE(log().find("Uncaught exception: the game start broke\n"), std::string::npos) << log();
}

// The expected order of the "start-up step: " lines a run with --test-steps logs.
const char* const kStartupSteps[] = {
    "version",
    "program identity",
    "audio device",
    "controller mappings",
    "fonts",
    "configuration folder",
    "games",
    "UI exports",
    "code sections",
    "player counts",
    "data folder",
    "configuration",
    "unoffered options",
    "launcher",
    "texture packs",
    "start runtime",
};

// The steps a run's output names, in order (other lines come between them).
std::vector<std::string> recorded_steps(const std::string& text) {
    const std::string prefix = "start-up step: ";
    std::vector<std::string> steps;
    std::istringstream lines(text);
    for (std::string line; std::getline(lines, line);) {
        // rfind at position 0 is a starts-with test: "start-up step: fonts" gives "fonts", and
        // lines without the prefix are skipped.
        if (line.rfind(prefix, 0) == 0) {
            steps.push_back(line.substr(prefix.size()));
        }
    }
    return steps;
}

std::vector<std::string> first_steps(size_t count) {
    // The first count names of the table, e.g. 3 gives version, program identity and audio device.
    return {std::begin(kStartupSteps), std::begin(kStartupSteps) + count};
}

TEST_F(ShellRunTest, StartUpStepsRunInOrderAndAFailingStepEndsItWithItsMessage) {
    // All sixteen steps are expected in the run that succeeds.
    const size_t all = std::size(kStartupSteps);
    {
        const ChildResult r = run({"--game", "testgame", "--test-steps"}, std::chrono::seconds(60));
        ASSERT_FALSE(r.timed_out) << log();
        EXPECT_EQ(r.exit_status, 0) << log();
        EXPECT_EQ(recorded_steps(log()), first_steps(all)) << log();
        // The game ran after the last step.
        EXPECT_NE(log().find("message exchanged: 43"), std::string::npos) << log();
    }
    struct Failure {
        const char* argument;
        const char* last_step;
        const char* message;
    } failures[] = {
        {"--test-no-audio", "audio device",
         "No audio device could be found. Please make sure an audio device is available.\nError opening audio "
         "device: "},
        {"--test-data-in-file", "data folder", "Could not create the data folder "},
    };
    for (const Failure& f : failures) {
        fresh_folder();
        if (std::string(f.argument) == "--test-data-in-file") {
            // This case runs without the portable.txt marker, which leads to the failure at the
            // data folder step.
            fs::remove(dir / "portable.txt");
        }
        const ChildResult r = run({"--game", "testgame", "--test-steps", f.argument}, std::chrono::seconds(30));
        const std::string text = log();
        ASSERT_FALSE(r.timed_out) << f.argument << "\n" << text;
        // A failing start-up step ends the program with status 1.
        EXPECT_EQ(r.exit_status, 1) << f.argument << "\n" << text;
        size_t last = 0;
        // Looks up the failing step's position: "audio device" is at index 2, so the first three
        // steps are expected; "data folder" is at index 10, giving eleven.
        while (std::string(kStartupSteps[last]) != f.last_step) {
            last++;
        }
        EXPECT_EQ(recorded_steps(text), first_steps(last + 1)) << f.argument << "\n" << text;
        EXPECT_NE(text.find(f.message), std::string::npos) << f.argument << "\n" << text;
    }
}

TEST_F(ShellRunTest, AnUnknownGameIsReportedAndNothingStarts) {
    // The program keeps running after the report, so SIGTERM is sent once the list of options is
    // logged; status 0 is still expected.
    const ChildResult r = run({"--game", "other"}, std::chrono::seconds(30), "Possible options are:");
    ASSERT_FALSE(r.timed_out) << log();
    EXPECT_EQ(r.exit_status, 0);
    EXPECT_NE(log().find("Game \"other\" is not available. Possible options are:\n\"testgame\" (Test Game)\n"),
              std::string::npos)
        << log();
    EXPECT_EQ(log().find("message exchanged"), std::string::npos);
}

} // namespace
