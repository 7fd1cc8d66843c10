/*
 * Implements the test helpers for running a program in a child process and for giving a test its
 * own X display. start_program forks; the child moves into the folder, sends its standard output
 * and error to "console.txt", sets the given variables and replaces itself with the program,
 * ending with status 120 when it cannot enter the folder, 122 when the hook refuses and 121 when
 * the program cannot be started. wait_for checks the child without blocking every 5 ms and kills
 * it at the deadline. PrivateXServer starts Xvfb, reads the display number it reports, points
 * DISPLAY at it, and undoes both when it is destroyed.
 */
#include "child_process.h"

#include <algorithm>
#include <cerrno>
#include <csignal>
#include <cstdlib>
#include <fstream>
#include <sstream>
#include <thread>

#include <fcntl.h>
#include <poll.h>
#include <spawn.h>
#include <sys/wait.h>
#include <unistd.h>

// Passed to posix_spawnp, so Xvfb gets the test's whole environment.
extern char** environ;

namespace shell_test {

pid_t start_program(const std::filesystem::path& dir, const std::string& program, const std::vector<std::string>& args,
                    const std::vector<std::pair<std::string, std::string>>& env, bool (*before_exec)()) {
    // Emptied before the child exists: a test that polls the console right after the start
    // must not read what the previous start left there.
    std::ofstream(dir / "console.txt", std::ios::trunc);
    const pid_t pid = ::fork();
    if (pid == 0) {
        if (::chdir(dir.c_str()) != 0) {
            ::_exit(120);
        }
        // The path is relative, so after the chdir above the file lands in `dir`; one descriptor
        // serves both streams, so their output shares one file.
        const int out = ::open("console.txt", O_WRONLY | O_CREAT | O_TRUNC, 0644);
        ::dup2(out, 1);
        ::dup2(out, 2);
        for (const auto& [name, value] : env) {
            ::setenv(name.c_str(), value.c_str(), 1);
        }
        // execv needs writable char pointers, so the strings are copied and their buffers must
        // live until execv.
        std::string path = program;
        std::vector<std::string> copy = args;
        std::vector<char*> argv;
        argv.push_back(path.data());
        for (std::string& a : copy) {
            argv.push_back(a.data());
        }
        argv.push_back(nullptr);
        // Runs after the redirection and the variables, so anything the hook prints reaches
        // "console.txt".
        if (before_exec != nullptr && !before_exec()) {
            ::_exit(122);
        }
        ::execv(path.c_str(), argv.data());
        ::_exit(121);
    }
    return pid;
}

ChildResult wait_for(pid_t pid, std::chrono::steady_clock::time_point end, const std::function<void()>& each_poll) {
    ChildResult result;
    for (;;) {
        int status = 0;
        if (::waitpid(pid, &status, WNOHANG) == pid) {
            // A child ended by a signal gets exit_status -1 and that signal; one that exited gets
            // signal 0.
            result.exit_status = WIFEXITED(status) ? WEXITSTATUS(status) : -1;
            result.signal = WIFSIGNALED(status) ? WTERMSIG(status) : 0;
            return result;
        }
        if (each_poll) {
            each_poll();
        }
        // The deadline is checked only after a look that found the child still running, so a child
        // that ends just before the deadline is reported as ended, not as timed out.
        if (std::chrono::steady_clock::now() > end) {
            ::kill(pid, SIGKILL);
            ::waitpid(pid, &status, 0);
            result.timed_out = true;
            return result;
        }
        std::this_thread::sleep_for(std::chrono::milliseconds(5));
    }
}

bool poll_until(std::chrono::seconds timeout, const std::function<bool()>& done, std::chrono::milliseconds interval) {
    const auto end = std::chrono::steady_clock::now() + timeout;
    while (std::chrono::steady_clock::now() < end) {
        if (done()) {
            return true;
        }
        std::this_thread::sleep_for(interval);
    }
    // One last check after the time runs out, so a condition met during the final sleep still
    // counts.
    return done();
}

PrivateXServer::PrivateXServer() {
    if (const char* display = std::getenv("DISPLAY")) {
        had_display_ = true;
        previous_display_ = display;
    }
    int fds[2];
    // The copy made by dup2 onto fd 3 does not carry close-on-exec, so only the write end, as fd
    // 3, reaches Xvfb.
    if (::pipe2(fds, O_CLOEXEC) != 0) {
        error_ = "no pipe";
        return;
    }
    // The server writes its display number to fd 3 once it takes clients.
    posix_spawn_file_actions_t actions;
    posix_spawn_file_actions_init(&actions);
    posix_spawn_file_actions_adddup2(&actions, fds[1], 3);
    // It names every display number it finds taken on the way.
    posix_spawn_file_actions_addopen(&actions, 2, "/dev/null", O_WRONLY, 0);
    std::vector<std::string> args = {"Xvfb",         "-displayfd", "3",   "-screen", "0",
                                     "1280x1024x24", "-nolisten",  "tcp", "-noreset"};
    std::vector<char*> argv;
    for (std::string& a : args) {
        argv.push_back(a.data());
    }
    argv.push_back(nullptr);
    const int spawned = ::posix_spawnp(&pid_, "Xvfb", &actions, nullptr, argv.data(), environ);
    posix_spawn_file_actions_destroy(&actions);
    ::close(fds[1]);
    if (spawned != 0) {
        pid_ = -1;
        ::close(fds[0]);
        error_ = "Xvfb could not be started";
        return;
    }
    // A busy machine may take a while to start it.
    std::string number;
    const auto end = std::chrono::steady_clock::now() + std::chrono::seconds(60);
    while (number.find('\n') == std::string::npos && std::chrono::steady_clock::now() < end) {
        pollfd p{fds[0], POLLIN, 0};
        if (::poll(&p, 1, 100) > 0) {
            char c[16];
            const ssize_t n = ::read(fds[0], c, sizeof(c));
            // End of file or any error but EINTR stops the wait; after EINTR, max(n, 0) appends
            // nothing and the loop polls again.
            if (n <= 0 && !(n < 0 && errno == EINTR)) {
                break;
            }
            number.append(c, static_cast<size_t>(std::max<ssize_t>(n, 0)));
        }
    }
    ::close(fds[0]);
    if (number.find('\n') == std::string::npos) {
        error_ = "Xvfb named no display";
        return;
    }
    // Xvfb writes the number followed by a newline: "99\n" gives ":99".
    name_ = ":" + number.substr(0, number.find('\n'));
    ::setenv("DISPLAY", name_.c_str(), 1);
}

PrivateXServer::~PrivateXServer() {
    // pid_ is -1 only when the spawn failed; a server that named no display is still stopped here.
    if (pid_ > 0) {
        ::kill(pid_, SIGTERM);
        ::waitpid(pid_, nullptr, 0);
    }
    if (had_display_) {
        ::setenv("DISPLAY", previous_display_.c_str(), 1);
    } else {
        ::unsetenv("DISPLAY");
    }
}

} // namespace shell_test
