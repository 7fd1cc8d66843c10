// Running a program in a child process from a test and collecting what it left behind:
// its terminal output, its log, how it ended.
#pragma once

#include <sys/types.h>

#include <chrono>
#include <filesystem>
#include <functional>
#include <string>
#include <utility>
#include <vector>

namespace shell_test {

// The whole content of a file; empty when it cannot be read.
std::string read_text(const std::filesystem::path& path);

// Starts `program` with `args` in the folder `dir`, its standard output and error going to
// "console.txt" there, with `env` set on top of the test's environment.
pid_t start_program(const std::filesystem::path& dir, const std::string& program, const std::vector<std::string>& args,
                    const std::vector<std::pair<std::string, std::string>>& env);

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

} // namespace shell_test
