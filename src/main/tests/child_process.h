// Running a program in a child process from a test and collecting what it left behind:
// its terminal output, its log, how it ended.
#pragma once

#include "test_support/files.h"

#include <sys/types.h>

#include <chrono>
#include <filesystem>
#include <functional>
#include <string>
#include <utility>
#include <vector>

namespace shell_test {

using test_support::read_text;

// Starts `program` with `args` in the folder `dir`, its standard output and error going to
// "console.txt" there, with `env` set on top of the test's environment. `before_exec`, when
// given, runs in the child just before the program replaces it (only calls that are safe
// after fork); when it returns false, the child ends with status 122.
pid_t start_program(const std::filesystem::path& dir, const std::string& program, const std::vector<std::string>& args,
                    const std::vector<std::pair<std::string, std::string>>& env, bool (*before_exec)() = nullptr);

struct ChildResult {
    bool timed_out = false;
    int exit_status = -1; // -1 when it did not exit normally
    int signal = 0;       // the signal that ended it, if any
};

// Waits for the child to end; one still running at `end` is killed and reported as timed
// out. `each_poll`, when given, runs between two looks at the child.
ChildResult wait_for(pid_t pid, std::chrono::steady_clock::time_point end,
                     const std::function<void()>& each_poll = nullptr);

// Polls every `interval` until `done` holds or `timeout` passes; returns whether it held.
bool poll_until(std::chrono::seconds timeout, const std::function<bool()>& done,
                std::chrono::milliseconds interval = std::chrono::milliseconds(50));

// A virtual X server of the test's own (Xvfb, on a display number it picks itself), so that
// the windows of tests running beside it neither cover nor stand in for the ones the test
// looks at. While it lives, DISPLAY names it (for the test and the programs it starts).
class PrivateXServer {
public:
    PrivateXServer();
    ~PrivateXServer();
    PrivateXServer(const PrivateXServer&) = delete;
    PrivateXServer& operator=(const PrivateXServer&) = delete;
    // ":N"; empty when the server did not start (error() says why).
    const std::string& name() const { return name_; }
    const std::string& error() const { return error_; }

private:
    pid_t pid_ = -1;
    std::string name_;
    std::string error_;
    std::string previous_display_;
    bool had_display_ = false;
};

} // namespace shell_test
