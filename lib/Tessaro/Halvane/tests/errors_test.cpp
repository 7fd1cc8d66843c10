/*
 * Checks that report_error always writes to stderr and reaches the box callback only while one is
 * set. Also checks that exit_with_status exits with the given code and names the function, file
 * and line, giving this test's own path from the source root.
 */
#include <halvane/errors.h>

#include <gtest/gtest.h>

#include <string>

namespace {

std::string g_shown;
// Acts as the box callback, keeping only the last text shown.
void record_box(const char* text) {
    g_shown = text;
}

TEST(ErrorReporting, ReportGoesToStderrAndToTheBoxOnceInstalled) {
    g_shown.clear();
    testing::internal::CaptureStderr();
    Halvane::set_error_callback({});
    Halvane::report_error("before start");
    EXPECT_EQ(g_shown, "");
    Halvane::set_error_callback({record_box});
    Halvane::report_error("after start");
    Halvane::set_error_callback({});
    EXPECT_EQ(testing::internal::GetCapturedStderr(), "before start\nafter start\n");
    EXPECT_EQ(g_shown, "after start");
}

TEST(ErrorReporting, ExitWithStatusNamesWhereItEnded) {
    EXPECT_EXIT(Halvane::exit_with_status("file.cpp", 12, "fn", 1), testing::ExitedWithCode(1),
                "Exiting with exit status '1'\\. Function fn, at file file\\.cpp:12\n");
    // Our own sources name themselves from the source root, whatever folder they were
    // built from.
    EXPECT_EXIT(Halvane::exit_with_status(__FILE__, 7, "fn", 1), testing::ExitedWithCode(1),
                "at file lib/Tessaro/Halvane/tests/errors_test\\.cpp:7\n");
}

} // namespace
