/*
 * Tests saving and loading JSON with a backup and a temporary file beside the target. Saving
 * writes the new content to "<target>.temp", moves the previous target to "<target>.bak" and
 * installs the new file; reading falls back to ".bak" when the target is missing or does not
 * parse. Each test works in a fresh temporary folder from TempFolderTest and names the sibling
 * files with `suffixed`. The cases cover content and formatting, falling back, stale temporary
 * files, write failures, interruption by signals and invalid UTF-8.
 */
#include <vantor/json_files.h>

#include <csignal>
#include <cstdlib>
#include <string>

#include <gtest/gtest.h>
#include <test_support/temp_folder.h>
#include <nlohmann/json.hpp>
#include <sys/time.h>

namespace {

namespace fs = std::filesystem;
using nlohmann::json;

class JsonFilesTest : public test_support::TempFolderTest {
protected:
    void SetUp() override {
        TempFolderTest::SetUp();
        // If the base fixture failed to make the folder, the test body must not run with an empty
        // path.
        if (HasFatalFailure()) {
            return;
        }
        target_ = dir_ / "controls.json";
    }

    // Appends to the full file name, so "controls.json" becomes "controls.json.bak" and does not
    // replace the extension.
    fs::path suffixed(const char* suffix) const { return fs::path(target_.string() + suffix); }

    fs::path target_;
};

TEST_F(JsonFilesTest, SavingKeepsThePreviousContentAsBackup) {
    ASSERT_TRUE(vantor::save_json_with_backups(target_, json{{"b", 1}, {"a", "é"}}));
    // The output is indented by four spaces, keys are sorted and there is no trailing newline. The
    // first save creates no backup because there is nothing to keep.
    EXPECT_EQ(read(target_), "{\n    \"a\": \"é\",\n    \"b\": 1\n}");
    EXPECT_FALSE(fs::exists(suffixed(".bak")));
    EXPECT_FALSE(fs::exists(suffixed(".temp")));

    ASSERT_TRUE(vantor::save_json_with_backups(target_, json{{"a", 2}}));
    EXPECT_EQ(json::parse(read(target_)), json({{"a", 2}}));
    // The second save moves the earlier content into ".bak".
    EXPECT_EQ(json::parse(read(suffixed(".bak"))), json({{"a", "é"}, {"b", 1}}));
    EXPECT_FALSE(fs::exists(suffixed(".temp")));
}

TEST_F(JsonFilesTest, ReadingFallsBackToTheBackup) {
    json value;
    EXPECT_FALSE(vantor::read_json_with_backups(target_, value)) << "neither file exists";

    write(suffixed(".bak"), R"({"from": "backup"})");
    EXPECT_TRUE(vantor::read_json_with_backups(target_, value)) << "target missing";
    EXPECT_EQ(value["from"], "backup");

    write(target_, R"({"from": )");
    value = nullptr;
    EXPECT_TRUE(vantor::read_json_with_backups(target_, value)) << "target broken";
    EXPECT_EQ(value["from"], "backup");

    // A number that overflows a double counts as a parse failure, so the backup is used.
    write(target_, R"({"from": 1e400})");
    value = nullptr;
    EXPECT_TRUE(vantor::read_json_with_backups(target_, value)) << "target holds a number out of range";
    EXPECT_EQ(value["from"], "backup");

    // The backup is broken too (a comment is not JSON), so the read reports failure.
    write(suffixed(".bak"), "// comments are not JSON\n{}");
    EXPECT_FALSE(vantor::read_json_with_backups(target_, value)) << "both broken";

    write(target_, R"({"from": "target"} trailing text)");
    EXPECT_TRUE(vantor::read_json_with_backups(target_, value)) << "text after the value is ignored";
    EXPECT_EQ(value["from"], "target");
}

TEST_F(JsonFilesTest, LeftoverTemporaryFileIsIgnoredAndTruncated) {
    write(target_, R"({"v": 1})");
    // A temporary file left behind by an interrupted save holds junk longer than the new content.
    write(suffixed(".temp"), std::string(4096, 'x'));
    json value;
    ASSERT_TRUE(vantor::read_json_with_backups(target_, value));
    EXPECT_EQ(value["v"], 1);
    ASSERT_TRUE(vantor::save_json_with_backups(target_, json{{"v", 2}}));
    // The save replaces the whole temporary file, so no trailing junk reaches the target.
    EXPECT_EQ(read(target_), "{\n    \"v\": 2\n}");
    EXPECT_FALSE(fs::exists(suffixed(".temp")));
}

TEST_F(JsonFilesTest, FailedWritesLeaveThePreviousFileIntact) {
    write(target_, R"({"v": 1})");

    // The disk is full: every byte written to the temporary file fails.
    fs::create_symlink("/dev/full", suffixed(".temp"));
    EXPECT_FALSE(vantor::save_json_with_backups(target_, json{{"v", 2}}));
    EXPECT_EQ(read(target_), R"({"v": 1})");
    EXPECT_FALSE(fs::exists(suffixed(".bak")));
    // symlink_status inspects the link itself, so this checks that the link was removed and not
    // just that its target is gone.
    EXPECT_FALSE(fs::exists(fs::symlink_status(suffixed(".temp")))) << "the useless temporary file is removed";

    // The backup cannot be written: the target stays as it was and so does the new content.
    fs::create_directory(suffixed(".bak"));
    EXPECT_FALSE(vantor::save_json_with_backups(target_, json{{"v", 3}}));
    EXPECT_EQ(read(target_), R"({"v": 1})");
    // The new content stays only in the temporary file; the target is not replaced.
    EXPECT_EQ(read(suffixed(".temp")), "{\n    \"v\": 3\n}");

    // The folder does not exist: the temporary file cannot be created.
    EXPECT_FALSE(vantor::save_json_with_backups(dir_ / "missing" / "x.json", json::object()));
}

// A repeating timer whose handler is installed without SA_RESTART interrupts system calls
// while files are written and copied: every save still succeeds, and the backup always
// holds the previous content in full.
TEST_F(JsonFilesTest, SavesSucceedUnderAnInterruptingTimer) {
    // The handler does nothing; its only effect is to interrupt blocking system calls, which then
    // return EINTR.
    struct sigaction action {};
    action.sa_handler = [](int) {};
    sigemptyset(&action.sa_mask);
    action.sa_flags = 0; // no SA_RESTART
    struct sigaction previous {};
    ASSERT_EQ(sigaction(SIGALRM, &action, &previous), 0);
    itimerval timer{};
    // A 50 µs period makes interruptions likely during every write and copy.
    timer.it_interval.tv_usec = 50;
    timer.it_value.tv_usec = 50;
    ASSERT_EQ(setitimer(ITIMER_REAL, &timer, nullptr), 0);

    // Large enough that copying it spans many timer ticks.
    auto content = [](int round) {
        // 1 MiB of filler per save, with a letter that changes each round.
        return json{{"round", round}, {"filler", std::string(1 << 20, char('a' + round % 26))}};
    };
    // The result is collected in a flag and not asserted, so a failure cannot return early and
    // leave the timer and handler installed.
    bool all_saved = true;
    for (int round = 0; round < 5 && all_saved; round++) {
        all_saved = vantor::save_json_with_backups(target_, content(round));
        if (round > 0 && all_saved) {
            const std::string backup = read(suffixed(".bak"));
            // The backup must hold the previous round in full; an empty or partial copy fails
            // here.
            all_saved = !backup.empty() && json::parse(backup)["round"] == round - 1;
        }
    }

    itimerval stop{};
    setitimer(ITIMER_REAL, &stop, nullptr);
    // The original SIGALRM disposition is restored before any check, so later tests run without
    // the timer.
    sigaction(SIGALRM, &previous, nullptr);
    EXPECT_TRUE(all_saved);
    EXPECT_EQ(json::parse(read(target_))["round"], 4);
    // No leftover ".bak.temp" may remain after the interrupted saves.
    EXPECT_FALSE(fs::exists(suffixed(".bak.temp")));
}

TEST_F(JsonFilesTest, InvalidUtf8IsWrittenReplacedInsteadOfThrowing) {
    ASSERT_TRUE(vantor::save_json_with_backups(target_, json{{"name", std::string("a\xff")}}));
    // The invalid byte 0xFF is written as U+FFFD (EF BF BD) instead of making the save throw.
    EXPECT_EQ(json::parse(read(target_))["name"], "a\xEF\xBF\xBD");
}

TEST_F(JsonFilesTest, OpenHelpersUseTheirSuffixes) {
    write(suffixed(".bak"), "bak");
    std::string text;
    // With no target present the helper opens ".bak".
    vantor::open_input_file_with_backup(target_) >> text;
    EXPECT_EQ(text, "bak");
    write(target_, "main");
    vantor::open_input_file_with_backup(target_) >> text;
    EXPECT_EQ(text, "main");
    // The stream is a temporary destroyed at the end of the statement, which flushes and closes
    // the file before it is read back.
    vantor::open_output_file_with_suffix(target_, std::ios::binary) << "new";
    EXPECT_EQ(read(suffixed(".temp")), "new");
}

} // namespace
